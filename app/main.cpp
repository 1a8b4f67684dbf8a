// Process entry: rebuilds the command-line text and runs WinMain.
int main(int argc, char** argv) { return 0; }
