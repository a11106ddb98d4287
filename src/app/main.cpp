// Quim's entry: start the layers, run the main loop, shut down.
int main() { return 0; }
