// A library that is never where its program looks: that program stands for
// a release whose launcher cannot load one of its libraries.
int brimvaleVanishing()
{
    return 7;
}
