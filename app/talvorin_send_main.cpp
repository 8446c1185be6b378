#include "printer/send_command.hpp"

int main(int argc, char** argv) { return talvorin::sendCommandMain(argc, argv); }
