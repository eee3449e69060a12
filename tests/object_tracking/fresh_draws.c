/* Prints the first 1000 lrand48 draws of a fresh process, one a line. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    for (int i = 0; i < 1000; ++i) printf("%ld\n", lrand48());
    return 0;
}
