// Entry point: runs the pipeline and maps its outcome to the closing or failure line.
#include <cstdio>

int main(int, char**) {
  std::fputs("Error: MissingInput(\"not built yet\")\n", stderr);
  return 1;
}
