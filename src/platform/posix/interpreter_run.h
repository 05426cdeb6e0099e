// The POSIX host: starting the interpreter and waiting for it, so that a stop reaches
// everything it started.
#pragma once

namespace platform::posix {

struct InterpreterEnd {
    int startError = 0;  // the errno of a start that failed; nothing ran then
    int waitStatus = 0;  // the interpreter's, as waitpid gives it
    int stopSignal = 0;  // SIGTERM or SIGHUP, when one of them stopped the run
};

/// Starts `path` with `argv` and `environment`, and waits for it.
///
/// The interpreter runs in a process group of its own, so that a stop reaches all it started
/// and nothing else. SIGTERM and SIGHUP are passed on to that group; what is left of it a few
/// seconds later is killed. Ctrl-C and Ctrl-\ behave as with system(3): xferhub ignores them
/// while it waits and they reach the interpreter's group: from the terminal, whose foreground
/// the group holds while it runs when xferhub's group held it; passed on by xferhub, when
/// xferhub leads its own group (a signal to that group was meant for all of it).
InterpreterEnd runInterpreter(const char* path, char* const argv[], char* const environment[]);

}  // namespace platform::posix
