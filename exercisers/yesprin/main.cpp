// The empty exerciser: it does nothing and succeeds.
int main() { return 0; }
