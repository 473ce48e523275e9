#pragma once
#include <span>
#include <sys/types.h>

// Starts another program the one way this program starts any: execve of the path given (no shell, no PATH search)
// with an argument list, and
// - the soft open-files limit this program was started with (DescriptorBudget::startLimit), not the one it raised
//   for itself: select() fails on a descriptor above 1023, and some programs close every descriptor up to the limit;
// - no signal blocked, SIGPIPE and every signal this program handles at their defaults (one it ignores stays
//   ignored, as across any exec), whatever this program's threads block, ignore or handle;
// - the descriptors it is given and no other: every descriptor above them is made close-on-exec in the child, also
//   those this program itself inherited without it (a shell's `exec 9<file` before starting it);
// The child is made by vfork: no copy of a large program's memory (cp runs once per file), and the caller's thread
// waits only until the exec. Until then the child runs on that thread's memory, so it makes only system calls, with
// every signal blocked until it has set each handler of this program back to its default.
namespace ChildProcess {

// What the child's descriptor 0, 1, 2, ... is: one of this program's descriptors, or one of these.
constexpr int kNullDevice = -1; // /dev/null, for reading as descriptor 0, for writing otherwise
constexpr int kInherited = -2;  // this program's own descriptor of that number, as it is
constexpr int kMostDescriptors = 8;

struct Start {
    char* const* argv = nullptr;        // argv[0] is the program's path
    char* const* environment = nullptr; // the child's whole environment
    std::span<const int> descriptors;   // the child's descriptor i is descriptors[i] (at most kMostDescriptors);
                                        // 0 to 2 beyond these are kInherited
    bool ownSession = false;            // in a session and process group of its own (setsid): a program that may
                                        // outlive this one, which a terminal's Ctrl+C to this one must not end
};

// 0 with the child's id in *pid; else the error (the program could not be started, and nothing is left to wait for).
int start(const Start& how, pid_t* pid);

// Reaps the child when it ends, on a thread of its own, for a program nothing waits for.
void reapWhenEnded(pid_t pid);

// Test seam: false makes the child mark its descriptors close-on-exec one by one, as where the kernel lacks
// close_range(CLOSE_RANGE_CLOEXEC) (before Linux 5.11, or a sandbox that refuses it); true, the default, uses it
// where the kernel has it.
void setCloseRangeForTesting(bool use);

} // namespace ChildProcess
