// The program's entry: everything happens in run.
#include "lib/app/run.h"
#include "page_assets.h"

int main(int argc, char** argv) { return orvane::run(page_assets(), argc, argv); }
