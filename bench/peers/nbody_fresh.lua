-- nbody_fresh: nbody with names the boot never made

-- Each body is a table {x, y, z, vx, vy, vz, mass}.
local star_weight = 4.0 * math.pi * math.pi
local year_len = 365.24
local planets = {
  {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, star_weight},
  {4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
   1.66007664274403694e-03 * year_len, 7.69901118419740425e-03 * year_len, -6.90460016972063023e-05 * year_len,
   9.54791938424326609e-04 * star_weight},
  {8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
   -2.76742510726862411e-03 * year_len, 4.99852801234917238e-03 * year_len, 2.30417297573763929e-05 * year_len,
   2.85885980666130812e-04 * star_weight},
  {1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
   2.96460137564761618e-03 * year_len, 2.37847173959480950e-03 * year_len, -2.96589568540237556e-05 * year_len,
   4.36624404335156298e-05 * star_weight},
  {1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
   2.68067772490389322e-03 * year_len, 1.62824170038242295e-03 * year_len, -9.51592254519715870e-05 * year_len,
   5.15138902046611451e-05 * star_weight},
}
local count_p = #planets

local function zero_drift()
  local mom_x, mom_y, mom_z = 0.0, 0.0, 0.0
  for ia = 1, count_p do
    local pl = planets[ia]
    mom_x = mom_x + pl[4] * pl[7]
    mom_y = mom_y + pl[5] * pl[7]
    mom_z = mom_z + pl[6] * pl[7]
  end
  local star = planets[1]
  star[4] = 0.0 - mom_x / star_weight
  star[5] = 0.0 - mom_y / star_weight
  star[6] = 0.0 - mom_z / star_weight
end

local function total_joules()
  local acc_e = 0.0
  for ia = 1, count_p do
    local pa = planets[ia]
    acc_e = acc_e + 0.5 * pa[7] * (pa[4] * pa[4] + pa[5] * pa[5] + pa[6] * pa[6])
    for jb = ia + 1, count_p do
      local pb = planets[jb]
      local gap_x = pa[1] - pb[1]
      local gap_y = pa[2] - pb[2]
      local gap_z = pa[3] - pb[3]
      acc_e = acc_e - pa[7] * pb[7] / math.sqrt(gap_x * gap_x + gap_y * gap_y + gap_z * gap_z)
    end
  end
  return acc_e
end

local function move_all(tick)
  for ia = 1, count_p do
    local pa = planets[ia]
    for jb = ia + 1, count_p do
      local pb = planets[jb]
      local gap_x = pa[1] - pb[1]
      local gap_y = pa[2] - pb[2]
      local gap_z = pa[3] - pb[3]
      local gap2 = gap_x * gap_x + gap_y * gap_y + gap_z * gap_z
      local magn = tick / (gap2 * math.sqrt(gap2))
      local scale_k = pb[7] * magn
      pa[4] = pa[4] - gap_x * scale_k
      pa[5] = pa[5] - gap_y * scale_k
      pa[6] = pa[6] - gap_z * scale_k
      scale_k = pa[7] * magn
      pb[4] = pb[4] + gap_x * scale_k
      pb[5] = pb[5] + gap_y * scale_k
      pb[6] = pb[6] + gap_z * scale_k
    end
  end
  for ia = 1, count_p do
    local pa = planets[ia]
    pa[1] = pa[1] + tick * pa[4]
    pa[2] = pa[2] + tick * pa[5]
    pa[3] = pa[3] + tick * pa[6]
  end
end

local rounds = 100000
zero_drift()
local start_j = total_joules()
for _ = 1, rounds do
  move_all(0.01)
end
local function nano_j(acc_e) return math.tointeger((math.modf(acc_e * 1e9))) end
print(string.format("%d %d", nano_j(start_j), nano_j(total_joules())))
