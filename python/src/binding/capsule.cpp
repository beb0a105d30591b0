#include "binding/capsule.hpp"
