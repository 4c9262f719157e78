program calls;
{ Recursive calls: the 30th Fibonacci number, the naive way. }
function fib(n: longint): longint;
begin
  if n < 2 then fib := n else fib := fib(n - 1) + fib(n - 2)
end;
begin
  writeln(fib(30))
end.
