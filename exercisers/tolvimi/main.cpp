// Server on local threads, clients on global threads.
#define SERVER_SCOPE ZT_LOCAL_THREAD
#define CLIENT_SCOPE ZT_GLOBAL_THREAD
#define LABEL "server loop user/kernel"
#include "../tolvima/main.cpp"
