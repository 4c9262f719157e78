-- Nested integer loops with MOD and DIV; every value stays below 31000.
local s = 0
for i = 1, 3000 do
  for j = 1, 3000 do
    s = (s * 3 + i % 7 + j // 5) % 10007
  end
end
print(s)
