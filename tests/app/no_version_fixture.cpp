// An executable without a file version.
int main()
{
    return 0;
}
