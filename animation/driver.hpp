// The program's entry routine moved to animation/program_main.hpp; this
// header only forwards includes that have not moved yet.
#pragma once

#include "animation/program_main.hpp"
