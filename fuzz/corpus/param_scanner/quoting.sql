SELECT E'\' :a', ':b', "q:c", [d:e], `f:g` -- :h
/* :i /* :j */ :k */ WHERE x = :x AND y = :x