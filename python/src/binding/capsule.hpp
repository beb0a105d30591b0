// capsule.hpp: sharing contents with other extension modules through named capsules.
#pragma once
