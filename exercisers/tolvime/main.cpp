// Server and clients on global threads.
#define SERVER_SCOPE ZT_GLOBAL_THREAD
#define CLIENT_SCOPE ZT_GLOBAL_THREAD
#define LABEL "server loop kernel/kernel"
#include "../tolvima/main.cpp"
