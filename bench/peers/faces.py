# faces: a window of 1,000 widgets (labels, buttons, entries and check buttons) shown, then closed
import tkinter as tk

# 25 rows of 40 widgets, 30x18 each, the four kinds in turn; the window closes itself after
# 150 ms, once it has been shown and drawn
root = tk.Tk()
root.title("faces")
kinds = [tk.Label, tk.Button, tk.Entry, tk.Checkbutton]
for i in range(1, 1001):
    kind = kinds[(i - 1) % 4]
    if kind is tk.Entry:
        w = tk.Entry(root)
        w.insert(0, str(i))
    else:
        w = kind(root, text=str(i))
    row, col = divmod(i - 1, 40)
    w.place(x=10 + col * 32, y=10 + row * 20, width=30, height=18)
root.geometry("%dx%d" % (10 + 40 * 32 + 8, 10 + 25 * 20 + 8))
root.after(150, root.destroy)
root.mainloop()
print(i)
