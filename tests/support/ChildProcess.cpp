/*
 * Starts a helper program by fork and exec, building the pointer arrays and opening the log before
 * the fork so that little is left for the child to do.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

int SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& log, int keepFd)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect sends no death signal, so a changed parent
        // pid makes the child quit here.
        if (getppid() != parent)
            _exit(127);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        // Clearing the descriptor flags drops close-on-exec, which would close the descriptor at
        // execvpe.
        if (keepFd >= 0)
            fcntl(keepFd, F_SETFD, 0);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (out >= 0)
        close(out);
    return pid;
}
