// Server and clients on local threads.
#define SERVER_SCOPE ZT_LOCAL_THREAD
#define CLIENT_SCOPE ZT_LOCAL_THREAD
#define LABEL "server loop user/user"
#include "../tolvima/main.cpp"
