class T {
  @Test
  fun one() {
    val in1 = open()
    in1.close()
  }

  @Test
  fun two() {
    val x = "/"
  }

  fun three() {}
}
fun broken( {
class B {
  fun b() {}
}
