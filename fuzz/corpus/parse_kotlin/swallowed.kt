class Kt { fun m() { val s = "x" }
 fun n() {} }
class Z { fun z() {} }
