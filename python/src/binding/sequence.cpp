#include "binding/sequence.hpp"
