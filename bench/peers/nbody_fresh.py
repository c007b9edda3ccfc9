# nbody_fresh: nbody with names the boot never made
import math

# Each body is a list [x, y, z, vx, vy, vz, mass].
star_weight = 4.0 * math.pi * math.pi
year_len = 365.24
planets = [
    [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, star_weight],
    [4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
     1.66007664274403694e-03 * year_len, 7.69901118419740425e-03 * year_len, -6.90460016972063023e-05 * year_len,
     9.54791938424326609e-04 * star_weight],
    [8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
     -2.76742510726862411e-03 * year_len, 4.99852801234917238e-03 * year_len, 2.30417297573763929e-05 * year_len,
     2.85885980666130812e-04 * star_weight],
    [1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
     2.96460137564761618e-03 * year_len, 2.37847173959480950e-03 * year_len, -2.96589568540237556e-05 * year_len,
     4.36624404335156298e-05 * star_weight],
    [1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
     2.68067772490389322e-03 * year_len, 1.62824170038242295e-03 * year_len, -9.51592254519715870e-05 * year_len,
     5.15138902046611451e-05 * star_weight],
]
count_p = len(planets)


def zero_drift():
    mom_x = mom_y = mom_z = 0.0
    for ia in range(count_p):
        pl = planets[ia]
        mom_x = mom_x + pl[3] * pl[6]
        mom_y = mom_y + pl[4] * pl[6]
        mom_z = mom_z + pl[5] * pl[6]
    star = planets[0]
    star[3] = 0.0 - mom_x / star_weight
    star[4] = 0.0 - mom_y / star_weight
    star[5] = 0.0 - mom_z / star_weight


def total_joules():
    acc_e = 0.0
    for ia in range(count_p):
        pa = planets[ia]
        acc_e = acc_e + 0.5 * pa[6] * (pa[3] * pa[3] + pa[4] * pa[4] + pa[5] * pa[5])
        for jb in range(ia + 1, count_p):
            pb = planets[jb]
            gap_x = pa[0] - pb[0]
            gap_y = pa[1] - pb[1]
            gap_z = pa[2] - pb[2]
            acc_e = acc_e - pa[6] * pb[6] / math.sqrt(gap_x * gap_x + gap_y * gap_y + gap_z * gap_z)
    return acc_e


def move_all(tick):
    for ia in range(count_p):
        pa = planets[ia]
        for jb in range(ia + 1, count_p):
            pb = planets[jb]
            gap_x = pa[0] - pb[0]
            gap_y = pa[1] - pb[1]
            gap_z = pa[2] - pb[2]
            gap2 = gap_x * gap_x + gap_y * gap_y + gap_z * gap_z
            magn = tick / (gap2 * math.sqrt(gap2))
            scale_k = pb[6] * magn
            pa[3] = pa[3] - gap_x * scale_k
            pa[4] = pa[4] - gap_y * scale_k
            pa[5] = pa[5] - gap_z * scale_k
            scale_k = pa[6] * magn
            pb[3] = pb[3] + gap_x * scale_k
            pb[4] = pb[4] + gap_y * scale_k
            pb[5] = pb[5] + gap_z * scale_k
    for ia in range(count_p):
        pa = planets[ia]
        pa[0] = pa[0] + tick * pa[3]
        pa[1] = pa[1] + tick * pa[4]
        pa[2] = pa[2] + tick * pa[5]


rounds = 100000
zero_drift()
start_j = total_joules()
for _ in range(rounds):
    move_all(0.01)
print(int(start_j * 1e9), int(total_joules() * 1e9))
