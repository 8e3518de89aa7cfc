/* The program that the signed test files are made of. It carries a resource, so that a reader that
   takes a 64-bit image's header for a 32-bit one finds a non-empty directory where the certificate
   table's entry would be. */
int main(void) { return 0; }
