-- The primes below 30000, sieved 100 times over a boolean array.
local p = {}
local c = 0
for r = 1, 100 do
  for i = 2, 30000 do p[i] = true end
  for i = 2, 173 do
    if p[i] then
      local j = i * i
      while j <= 30000 do
        p[j] = false
        j = j + i
      end
    end
  end
  c = 0
  for i = 2, 30000 do
    if p[i] then c = c + 1 end
  end
end
print(c)
