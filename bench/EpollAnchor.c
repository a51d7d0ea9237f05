/* The yardstick for the companion server's benchmark: a minimal one-thread epoll HTTP server.
 * It reads each connection until the blank line that ends a request head, sends the same bytes
 * the companion server sends for "GET /health" (or the bytes of a file: a "/snapshot" answer),
 * and closes. No token, no limits, no timers.
 *
 *   bench_epoll_anchor <port> [answer file]      prints "ready" once it listens
 */

#define _GNU_SOURCE
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

static const char health[] = "HTTP/1.1 200 OK\r\n"
                             "Content-Type: application/json; charset=utf-8\r\n"
                             "Content-Length: 11\r\n"
                             "Connection: close\r\n"
                             "\r\n"
                             "{\"ok\":true}";

static const char *answer = health;
static size_t answerSize = sizeof health - 1;

/* How far into "\r\n\r\n" each connection's bytes have come, by descriptor; 4 once the
 * answer is under way, with the bytes of it sent so far. */
static unsigned char *progress;
static size_t *sent;

/* Sends what is left of the answer; closes once it is all out. */
static void sendAnswer(int epoll, int fd)
{
    struct epoll_event event;
    while (sent[fd] < answerSize) {
        const ssize_t count = send(fd, answer + sent[fd], answerSize - sent[fd], MSG_NOSIGNAL);
        if (count > 0) {
            sent[fd] += (size_t)count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            event.events = EPOLLOUT;
            event.data.fd = fd;
            epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &event);
            return;
        }
        break;
    }
    close(fd);
}

static int readAnswerFile(const char *path)
{
    FILE *file = fopen(path, "rb");
    long size;
    char *bytes;
    if (!file || fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) <= 0 || fseek(file, 0, SEEK_SET) != 0)
        return -1;
    bytes = malloc((size_t)size);
    if (!bytes || fread(bytes, 1, (size_t)size, file) != (size_t)size)
        return -1;
    fclose(file);
    answer = bytes;
    answerSize = (size_t)size;
    return 0;
}

static int listenOn(int port)
{
    const int one = 1, zero = 0;
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct sockaddr_in6 address;
    if (fd < 0)
        return -1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    memset(&address, 0, sizeof address);
    address.sin6_family = AF_INET6;
    address.sin6_port = htons((unsigned short)port);
    address.sin6_addr = in6addr_any;
    if (bind(fd, (struct sockaddr *)&address, sizeof address) != 0 || listen(fd, SOMAXCONN) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int main(int argc, char **argv)
{
    struct rlimit limit;
    struct epoll_event event, events[256];
    static char buffer[65536];
    int listener, epoll, i, n;

    if (argc < 2)
        return 2;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    progress = calloc(limit.rlim_cur, 1);
    sent = calloc(limit.rlim_cur, sizeof *sent);
    if (argc >= 3 && readAnswerFile(argv[2]) != 0) {
        perror(argv[2]);
        return 1;
    }
    listener = listenOn(atoi(argv[1]));
    epoll = epoll_create1(EPOLL_CLOEXEC);
    if (listener < 0 || epoll < 0 || !progress || !sent) {
        perror("anchor");
        return 1;
    }
    event.events = EPOLLIN;
    event.data.fd = listener;
    epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
    printf("ready\n");
    fflush(stdout);

    for (;;) {
        n = epoll_wait(epoll, events, 256, -1);
        for (i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener) {
                int client;
                while ((client = accept4(listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                    if ((rlim_t)client >= limit.rlim_cur) {
                        close(client);
                        continue;
                    }
                    progress[client] = 0;
                    sent[client] = 0;
                    event.events = EPOLLIN;
                    event.data.fd = client;
                    epoll_ctl(epoll, EPOLL_CTL_ADD, client, &event);
                }
                continue;
            }
            if (progress[fd] == 4) {
                sendAnswer(epoll, fd); /* writable again */
                continue;
            }
            const ssize_t count = read(fd, buffer, sizeof buffer);
            if (count < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (count <= 0) {
                close(fd);
                continue;
            }
            for (ssize_t k = 0; k < count && progress[fd] < 4; ++k) {
                const char expected = (progress[fd] % 2 == 0) ? '\r' : '\n';
                if (buffer[k] == expected)
                    ++progress[fd];
                else
                    progress[fd] = buffer[k] == '\r' ? 1 : 0;
            }
            if (progress[fd] == 4)
                sendAnswer(epoll, fd);
        }
    }
}
