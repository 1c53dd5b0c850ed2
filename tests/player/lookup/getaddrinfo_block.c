/* A resolver that never answers for one host name, preloaded into a test process: the lookup
 * inside FFmpeg's opening of that host blocks (as a dead DNS server makes it) for
 * VELMORA_BLOCKED_SECONDS, then fails. Every other name goes to the C library. When the blocked
 * lookup begins it creates the file VELMORA_BLOCKED_MARK, so the test knows it is under way. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*getaddrinfo_fn)(const char *, const char *, const struct addrinfo *, struct addrinfo **);

int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res)
{
    const char *blocked = getenv("VELMORA_BLOCKED_HOST");
    if (node && blocked && strcmp(node, blocked) == 0) {
        const char *mark = getenv("VELMORA_BLOCKED_MARK");
        if (mark) {
            int fd = open(mark, O_CREAT | O_WRONLY, 0600);
            if (fd >= 0)
                close(fd);
        }
        const char *secs = getenv("VELMORA_BLOCKED_SECONDS");
        struct timespec left = {secs ? atoi(secs) : 10, 0};
        while (nanosleep(&left, &left) != 0) {
        }
        return EAI_AGAIN;
    }
    getaddrinfo_fn real = (getaddrinfo_fn)dlsym(RTLD_NEXT, "getaddrinfo");
    return real ? real(node, service, hints, res) : EAI_FAIL;
}
