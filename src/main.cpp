#include "lib/run.hpp"

int main(int argc, char** argv) { return dornavelt::run(argc, argv); }
