// An empty program, linked as checker is: the start-up cost that checker is
// held to.
int main() { return 0; }
