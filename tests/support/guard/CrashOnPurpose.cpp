// Crashes on purpose: its test passes only when the crash fails the program, which is
// what the crash guard linked into every test program is for.
int main(int argc, char**)
{
    volatile int* nowhere = nullptr;
    if (argc > 0)
        *nowhere = 1;
    return 0;
}
