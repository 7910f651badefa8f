/* Binds a cluster server of Octave's parallel package to one address: loaded
 * with LD_PRELOAD (by cluster-server.sh, and by the tests' loopback servers),
 * it binds the sockets that the server binds to every IPv4 address (0.0.0.0)
 * to SCANALIGN_BIND_ADDRESS instead, and reports SCANALIGN_NODENAME as the
 * host name, which names the server's pid file, so that several servers can
 * run on one machine. Without the variables both calls behave as usual. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/utsname.h>

int bind(int socket, const struct sockaddr *address, socklen_t length)
{
    int (*next)(int, const struct sockaddr *, socklen_t);
    *(void **)&next = dlsym(RTLD_NEXT, "bind");
    const char *wanted = getenv("SCANALIGN_BIND_ADDRESS");
    if (wanted != NULL && address != NULL && address->sa_family == AF_INET &&
        length >= sizeof(struct sockaddr_in)) {
        struct sockaddr_in moved;
        memcpy(&moved, address, sizeof moved);
        if (moved.sin_addr.s_addr == htonl(INADDR_ANY) &&
            inet_pton(AF_INET, wanted, &moved.sin_addr) == 1)
            return next(socket, (const struct sockaddr *)&moved, sizeof moved);
    }
    return next(socket, address, length);
}

int uname(struct utsname *name)
{
    int (*next)(struct utsname *);
    *(void **)&next = dlsym(RTLD_NEXT, "uname");
    int result = next(name);
    const char *node = getenv("SCANALIGN_NODENAME");
    if (result == 0 && node != NULL) {
        strncpy(name->nodename, node, sizeof name->nodename - 1);
        name->nodename[sizeof name->nodename - 1] = '\0';
    }
    return result;
}
