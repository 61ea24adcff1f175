/* A Windows program whose only use is its resource section (Fixture.rc). */
int main(void) { return 0; }
