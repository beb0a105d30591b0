// sequence.hpp: converting sequence arguments.
#pragma once
