"""The lines the evaluation pictures show: what designers capture from
CorelDRAW's menus, dialogs and panels, from print orders and from client
mails. Written the way Chinese UI and print texts are written: full-width
punctuation next to Chinese, half-width inside Latin runs ("10.5 pt",
e-mail addresses, web addresses), and a space between Chinese and Latin or
digits only where the designer typed one."""

# Menu items, dialog labels and short UI texts.
UI = [
    "文件（F）",
    "编辑（E）",
    "对象属性",
    "导出为PDF…",
    "另存为模板",
    "对齐与分布",
    "取消群组",
    "转换为曲线",
    "图框精确剪裁",
    "页面设置：A4纵向",
    "撤销上一步操作",
    "显示网格和辅助线",
    "确定",
    "应用到全部页面",
    "保存更改吗？",
    "图层管理器",
    "新建图层",
    "锁定图层：是",
    "透明度：35%",
    "描边宽度0.75 pt",
    "字体：思源黑体 Medium",
    "字号10.5 pt",
    "行距：1.5倍",
    "填充：渐变",
    "出血：3mm",
    "分辨率300 dpi",
    "颜色模式：CMYK",
    "专色：Pantone 186 C",
]

# Labels with values, for the two-column panels.
PAIRS = [
    ("名称：", "封面主视觉"),
    ("宽度：", "210 mm"),
    ("高度：", "297 mm"),
    ("旋转：", "90°"),
    ("描边：", "0.5 pt"),
    ("填充：", "C0 M100 Y100 K0"),
    ("透明度：", "60%"),
    ("图层：", "背景"),
    ("字号：", "12 pt"),
    ("颜色：", "#1A73E8"),
    ("数量：", "500张"),
    ("单价：", "¥0.85"),
]

# Longer lines: print orders, file names, contacts, notes.
PROSE = [
    "产品目录2024春季版",
    "Varn Studio 设计稿第3页",
    "名片印刷：300g铜版纸，双面四色",
    "尺寸210x297mm，出血3mm",
    "联系电话：021-5888 6600",
    "手机：138 0013 8000",
    "邮箱：design@varn-studio.cn",
    "官网：https://www.varn-studio.cn/print",
    "文件名：海报_终稿_v3.cdr",
    "请将Logo放大到120%。",
    "总价：¥1,280.00（含税）",
    "交稿时间：5月20日下午3点",
    "《品牌视觉手册》第二版",
    "客户说：“颜色再亮一点。”",
    "注意：专色不要转CMYK；",
    "导出JPG时选择RGB模式",
    "海报尺寸600x900mm，分辨率150 dpi",
    "包装盒展开图（1:1）",
    "Hello World 欢迎使用",
    "菜单价格：拿铁28元，美式22元",
    "活动时间：2024.10.01-10.07",
    "扫码关注，领取优惠券",
    "Layer 3 已隐藏",
    "第12页共48页",
]

# Headlines: posters, banners, menu boards.
HEADLINES = [
    "新品上市",
    "春季特惠",
    "设计改变生活",
    "限时8折",
    "品牌升级发布会",
    "Open Day 开放日",
    "2024年度报告",
    "招聘设计师",
    "全场满200减50",
    "咖啡菜单",
]
