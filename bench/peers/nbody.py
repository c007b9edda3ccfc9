# nbody: the Jovian planets and the sun for 100,000 steps; energy before and after, in nanojoules
import math

# Each body is a list [x, y, z, vx, vy, vz, mass].
solar_mass = 4.0 * math.pi * math.pi
days = 365.24
bodies = [
    [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, solar_mass],
    [4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
     1.66007664274403694e-03 * days, 7.69901118419740425e-03 * days, -6.90460016972063023e-05 * days,
     9.54791938424326609e-04 * solar_mass],
    [8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
     -2.76742510726862411e-03 * days, 4.99852801234917238e-03 * days, 2.30417297573763929e-05 * days,
     2.85885980666130812e-04 * solar_mass],
    [1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
     2.96460137564761618e-03 * days, 2.37847173959480950e-03 * days, -2.96589568540237556e-05 * days,
     4.36624404335156298e-05 * solar_mass],
    [1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
     2.68067772490389322e-03 * days, 1.62824170038242295e-03 * days, -9.51592254519715870e-05 * days,
     5.15138902046611451e-05 * solar_mass],
]
n = len(bodies)


def offset_momentum():
    px = py = pz = 0.0
    for i in range(n):
        b = bodies[i]
        px = px + b[3] * b[6]
        py = py + b[4] * b[6]
        pz = pz + b[5] * b[6]
    sun = bodies[0]
    sun[3] = 0.0 - px / solar_mass
    sun[4] = 0.0 - py / solar_mass
    sun[5] = 0.0 - pz / solar_mass


def energy():
    e = 0.0
    for i in range(n):
        bi = bodies[i]
        e = e + 0.5 * bi[6] * (bi[3] * bi[3] + bi[4] * bi[4] + bi[5] * bi[5])
        for j in range(i + 1, n):
            bj = bodies[j]
            dx = bi[0] - bj[0]
            dy = bi[1] - bj[1]
            dz = bi[2] - bj[2]
            e = e - bi[6] * bj[6] / math.sqrt(dx * dx + dy * dy + dz * dz)
    return e


def advance(dt):
    for i in range(n):
        bi = bodies[i]
        for j in range(i + 1, n):
            bj = bodies[j]
            dx = bi[0] - bj[0]
            dy = bi[1] - bj[1]
            dz = bi[2] - bj[2]
            d2 = dx * dx + dy * dy + dz * dz
            mag = dt / (d2 * math.sqrt(d2))
            bm = bj[6] * mag
            bi[3] = bi[3] - dx * bm
            bi[4] = bi[4] - dy * bm
            bi[5] = bi[5] - dz * bm
            bm = bi[6] * mag
            bj[3] = bj[3] + dx * bm
            bj[4] = bj[4] + dy * bm
            bj[5] = bj[5] + dz * bm
    for i in range(n):
        bi = bodies[i]
        bi[0] = bi[0] + dt * bi[3]
        bi[1] = bi[1] + dt * bi[4]
        bi[2] = bi[2] + dt * bi[5]


steps = 100000
offset_momentum()
before = energy()
for _ in range(steps):
    advance(0.01)
print(int(before * 1e9), int(energy() * 1e9))
