# objects: a million objects of three fields made, kept in a list and read
class Point:
    def __init__(self, x, y, name):
        self.x = x
        self.y = y
        self.name = name


n = 1_000_000
points = []
for i in range(1, n + 1):
    points.append(Point(i, i * 2, "p"))
s = 0
for o in points:
    s = s + o.x + o.y
print(s)
