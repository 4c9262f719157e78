program loops;
{ Nested integer loops with MOD and DIV; every value stays below 31000. }
var i, j, s: longint;
begin
  s := 0;
  for i := 1 to 3000 do
    for j := 1 to 3000 do
      s := (s * 3 + i mod 7 + j div 5) mod 10007;
  writeln(s)
end.
