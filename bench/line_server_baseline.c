/* The socket benchmark's baseline: a minimal Unix-socket line server. Each of its threads runs
 * its own epoll set over the one listening socket, accepts, and answers every line it reads with
 * the same fixed reply; nothing is parsed. Usage: line_server_baseline SOCKET THREADS REPLY.
 * It prints "listening" once bound and runs until killed. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static int listener = -1;
static const char* reply = NULL;
static size_t reply_length = 0;

static int write_all(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        bytes += n;
        length -= (size_t)n;
    }
    return 0;
}

/* Answers each complete line now readable; -1 when the connection is done. */
static int serve_readable(int fd) {
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (n <= 0) return -1;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n' && write_all(fd, reply, reply_length) != 0) return -1;
        }
    }
}

static void* run_thread(void* unused) {
    (void)unused;
    const int events_fd = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event listen_event = {.events = EPOLLIN | EPOLLEXCLUSIVE, .data.fd = listener};
    if (events_fd < 0 || epoll_ctl(events_fd, EPOLL_CTL_ADD, listener, &listen_event) != 0) {
        perror("epoll");
        exit(1);
    }
    struct epoll_event ready[64];
    for (;;) {
        const int count = epoll_wait(events_fd, ready, 64, -1);
        for (int i = 0; i < count; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == listener) {
                for (;;) {
                    const int client = accept4(listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (client < 0) break;
                    struct epoll_event client_event = {.events = EPOLLIN | EPOLLRDHUP, .data.fd = client};
                    epoll_ctl(events_fd, EPOLL_CTL_ADD, client, &client_event);
                }
            } else if (serve_readable(fd) != 0) {
                close(fd);
            }
        }
    }
    return NULL;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s SOCKET THREADS REPLY\n", argv[0]);
        return 64;
    }
    const int threads = atoi(argv[2]);
    reply_length = strlen(argv[3]) + 1;
    char* line = malloc(reply_length);
    memcpy(line, argv[3], reply_length - 1);
    line[reply_length - 1] = '\n';
    reply = line;

    struct sockaddr_un address = {.sun_family = AF_UNIX};
    if (strlen(argv[1]) >= sizeof address.sun_path) {
        fprintf(stderr, "socket path too long\n");
        return 1;
    }
    strcpy(address.sun_path, argv[1]);
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0) {
        perror("bind");
        return 1;
    }
    printf("listening\n");
    fflush(stdout);
    pthread_t thread;
    for (int i = 1; i < threads; ++i) pthread_create(&thread, NULL, run_thread, NULL);
    run_thread(NULL);
    return 0;
}
