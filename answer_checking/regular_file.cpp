#include "answer_checking.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Non-blocking, in case the name is made a FIFO between the two looks.
int open_regular(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}
