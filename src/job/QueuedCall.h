#pragma once
#include <functional>

class QObject;

// Runs call on receiver's thread, from its event loop, and returns at once: the one way work is handed from
// a worker to another thread. A call whose receiver is destroyed first is dropped. receiver must not be
// destroyed while this runs.
void queueCall(QObject* receiver, std::function<void()> call);
