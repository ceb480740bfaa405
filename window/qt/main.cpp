#include "window/qt/start_up.h"

int main(int, char** argv) {
  return vendrel::StartUp(argv[0]);
}
