// Entry of the layer checks: each links one whole library against its
// dependencies and is never run.
int main() { return 0; }
