// Stands where pkexec stands for bench/connect: runs the elevated command it
// is given (already root, so nothing to ask) and appends how long that
// command ran to $BENCH_ELEVATE_LOG as "<verb> <microseconds>", so the
// installer's and remover's own time can be told apart from the channel's.
// Its exit code is the command's, as pkexec's is.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long nowMicros()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 127;
    const long long start = nowMicros();
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return 127;
    const long long took = nowMicros() - start;
    if (const char *log = getenv("BENCH_ELEVATE_LOG")) {
        if (FILE *file = fopen(log, "a")) {
            fprintf(file, "%s %lld\n", argv[2], took);
            fclose(file);
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
