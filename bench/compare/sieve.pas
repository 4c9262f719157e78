program sieve;
{ The primes below 30000, sieved 100 times over a boolean array. }
var p: array [2..30000] of boolean; r, i, j, c: longint;
begin
  c := 0;
  for r := 1 to 100 do
  begin
    for i := 2 to 30000 do p[i] := true;
    for i := 2 to 173 do
      if p[i] then
      begin
        j := i * i;
        while j <= 30000 do
        begin
          p[j] := false;
          j := j + i
        end
      end;
    c := 0;
    for i := 2 to 30000 do
      if p[i] then c := c + 1
  end;
  writeln(c)
end.
