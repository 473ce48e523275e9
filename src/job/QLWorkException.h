#pragma once
#include <QString>
#include <stdexcept>

// The one exception of the program: a job record in an invalid state ("WUC is not valid.",
// "Wrong Type while creating a QLWorkUnit."). It never leaves a thread: the thread's edge and the job
// window's handlers catch it.
class QLWorkException : public std::runtime_error {
public:
    explicit QLWorkException(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};
