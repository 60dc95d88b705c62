// Runs only if the library with brimvaleVanishing loads; exits with its result.
int brimvaleVanishing();

int main()
{
    return brimvaleVanishing();
}
