#pragma once

// The scheduling priorities of the program's own threads, as nice values fixed against the main thread's nice,
// read once at start-up: the job's stages run below the GUI, the duplicate pane's hashers below the stages, and a
// window's thread register at the GUI's own value, so that suspending the stages for a message is never delayed
// by them. Each thread sets its own value on its own thread id, absolutely: a thread that a stage starts inherits
// the stage's value, and a relative change would add up from one stage to the next.
namespace ThreadPriority {

enum class Role {
    Register, // a window's thread register: the main thread's value
    Stage,    // a stage's worker: 5 below
    Hasher,   // a hasher: 10 below, and the idle I/O class
};

// The main thread's nice value as the program started.
int mainNice();
// The nice value of a role (at most 19).
int niceOf(Role role);
// Gives the calling thread the role's priority and name. A thread that may not change its priority goes on as it is.
void takeOn(Role role);

} // namespace ThreadPriority
