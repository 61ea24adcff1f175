/* A Windows program whose only use is its resource section (Fixture.rc). It carries the mark
   of a program that reads its own resources, so that packsmith takes it for a launcher. */
__attribute__((used)) static const char ReaderMark[] = "LNCHRSRC:reads-its-own-resources:1";

int main(void) { return ReaderMark[0] == 'L' ? 0 : 1; }
