/* The yardstick for melvarod's fan-out: a plain C server that accepts N
 * WebSocket clients on loopback and, per round, writes one prebuilt text frame
 * to every one of them, nothing else.
 *
 * Usage: fanout_writer COUNT PAYLOAD0 PAYLOAD1
 * Prints its port on stdout, accepts COUNT connections (answering each
 * handshake), prints "ready", then reads stdin: '0' or '1' writes that frame
 * to all clients, anything else (or the end) stops it. Both frames are built
 * once at start. */

#define _GNU_SOURCE /* strcasestr */

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static char* read_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        return NULL;
    }
    char* data = malloc(1 << 16);
    *size = fread(data, 1, 1 << 16, f);
    fclose(f);
    return data;
}

/* A server's (unmasked) text frame around `payload`. */
static unsigned char* build_frame(const char* payload, size_t size, size_t* frame_size) {
    unsigned char* frame = malloc(size + 10);
    size_t head = 2;
    frame[0] = 0x81;
    if (size < 126) {
        frame[1] = (unsigned char)size;
    } else {
        frame[1] = 126;
        frame[2] = (unsigned char)(size >> 8);
        frame[3] = (unsigned char)size;
        head = 4;
    }
    memcpy(frame + head, payload, size);
    *frame_size = head + size;
    return frame;
}

static int write_all(int fd, const void* data, size_t size) {
    const char* p = data;
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) {
            return -1;
        }
        p += n;
        size -= (size_t)n;
    }
    return 0;
}

/* Reads the upgrade request and answers it with 101. */
static int handshake(int fd) {
    char request[4096];
    size_t got = 0;
    while (got < sizeof request - 1) {
        ssize_t n = read(fd, request + got, sizeof request - 1 - got);
        if (n <= 0) {
            return -1;
        }
        got += (size_t)n;
        request[got] = '\0';
        if (strstr(request, "\r\n\r\n")) {
            break;
        }
    }
    const char* key = strcasestr(request, "Sec-WebSocket-Key:");
    if (!key) {
        return -1;
    }
    key += strlen("Sec-WebSocket-Key:");
    while (*key == ' ') {
        ++key;
    }
    const char* end = strstr(key, "\r\n");
    char joined[256];
    int length = snprintf(joined, sizeof joined, "%.*s258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                          (int)(end - key), key);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1((const unsigned char*)joined, (size_t)length, digest);
    unsigned char accept[64];
    EVP_EncodeBlock(accept, digest, SHA_DIGEST_LENGTH);
    char response[256];
    length = snprintf(response, sizeof response,
                      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n",
                      accept);
    return write_all(fd, response, (size_t)length);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: fanout_writer COUNT PAYLOAD0 PAYLOAD1\n");
        return 2;
    }
    const int count = atoi(argv[1]);
    unsigned char* frames[2];
    size_t frame_sizes[2];
    for (int i = 0; i < 2; ++i) {
        size_t size = 0;
        char* payload = read_file(argv[2 + i], &size);
        if (!payload) {
            perror(argv[2 + i]);
            return 1;
        }
        frames[i] = build_frame(payload, size, &frame_sizes[i]);
        free(payload);
    }

    int listener = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
        listen(listener, 1024) != 0 ||
        getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
        perror("listen");
        return 1;
    }
    printf("%d\n", ntohs(address.sin_port));
    fflush(stdout);

    int* clients = malloc(sizeof(int) * (size_t)count);
    for (int i = 0; i < count; ++i) {
        clients[i] = accept(listener, NULL, NULL);
        const int on = 1;
        setsockopt(clients[i], IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (clients[i] < 0 || handshake(clients[i]) != 0) {
            perror("accept");
            return 1;
        }
    }
    printf("ready\n");
    fflush(stdout);

    char which;
    while (read(STDIN_FILENO, &which, 1) == 1 && (which == '0' || which == '1')) {
        const unsigned char* frame = frames[which - '0'];
        const size_t size = frame_sizes[which - '0'];
        for (int i = 0; i < count; ++i) {
            if (write_all(clients[i], frame, size) != 0) {
                perror("write");
                return 1;
            }
        }
    }
    return 0;
}
