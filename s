\ Model t
\ Problem name: t

Minimize
 + 0 x
Subject To
 c1: 1 x <= 1
Bounds

Binaries
 x

End