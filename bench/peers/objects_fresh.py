# objects_fresh: objects with names the boot never made
class Pt:
    def __init__(self, pt_x, pt_y, tag_text):
        self.pt_x = pt_x
        self.pt_y = pt_y
        self.tag_text = tag_text


how_many = 1_000_000
pts = []
for kk in range(1, how_many + 1):
    pts.append(Pt(kk, kk * 2, "p"))
acc = 0
for ob in pts:
    acc = acc + ob.pt_x + ob.pt_y
print(acc)
